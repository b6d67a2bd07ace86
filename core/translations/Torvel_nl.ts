<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>Ongedaan maken</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>%1 ongedaan maken</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>Kan niet ongedaan maken</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>opnieuw</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>%1 opnieuw uitvoeren</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>Kan niet opnieuw uitvoeren</translation>
    </message>
</context>
</TS>
