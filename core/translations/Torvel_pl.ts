<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>Cofnij</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>Cofnij %1</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>Nie można cofnąć</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>wykonaj ponownie</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>Wykonaj ponownie %1</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>Nie można wykonać ponownie</translation>
    </message>
</context>
</TS>
