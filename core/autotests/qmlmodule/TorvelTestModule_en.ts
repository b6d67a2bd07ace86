<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Greeting</name>
    <message>
        <source>greeting</source>
        <translation>Hello (Greeting)</translation>
    </message>
</context>
<context>
    <name>TestGreeter</name>
    <message>
        <source>greeting</source>
        <translation>Hello (TestGreeter)</translation>
    </message>
</context>
</TS>
