<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>XCommandStack</name>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>Annuler %1</translation>
    </message>
    <message>
        <source>Can't Undo</source>
        <translation>Impossible d'annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>rétablir</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>Refaire %1</translation>
    </message>
    <message>
        <source>Can't Redo</source>
        <translation>Impossible de refaire</translation>
    </message>
</context>
</TS>
