<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>Vrátit zpět</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>Vrátit zpět %1</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>Nelze vrátit zpět</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>znovu</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>Provést znovu %1</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>Nelze provést znovu</translation>
    </message>
</context>
</TS>
