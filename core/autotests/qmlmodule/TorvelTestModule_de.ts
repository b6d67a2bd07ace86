<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Greeting</name>
    <message>
        <source>greeting</source>
        <translation>Hallo (Greeting)</translation>
    </message>
</context>
<context>
    <name>TestGreeter</name>
    <message>
        <source>greeting</source>
        <translation>Hallo (TestGreeter)</translation>
    </message>
</context>
</TS>
