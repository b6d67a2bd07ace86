<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>Deshacer %1</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>No se puede deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>rehacer</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>Rehacer %1</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>No se puede rehacer</translation>
    </message>
</context>
</TS>
