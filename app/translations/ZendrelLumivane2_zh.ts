<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>AboutPage</name>
    <message>
        <location filename="../qml/Settings/AboutPage.qml" line="304"/>
        <source>Supported Monitor： %1</source>
        <translation>Supported Monitor： %1</translation>
    </message>
</context>
</TS>
