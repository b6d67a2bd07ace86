<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>復原</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>復原 %1</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>無法復原</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>取消復原</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>取消復原 %1</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>無法取消復原</translation>
    </message>
</context>
</TS>
