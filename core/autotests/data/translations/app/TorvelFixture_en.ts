<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Torvel</name>
    <message>
        <source>greeting</source>
        <translation>Hello (Torvel)</translation>
    </message>
    <message>
        <source>other</source>
        <translation>Other (Torvel)</translation>
    </message>
</context>
</TS>
