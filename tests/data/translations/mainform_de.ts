<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>frmKorvalinkMain</name>
    <message>
        <source>Invite Members...</source>
        <translation>Mitglieder einladen...</translation>
    </message>
    <message>
        <source>Invite Members to a Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Mitglieder in einen Space einladen</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Show activities and history</source>
        <translation>Aktivitäten und Verlauf zeigen</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Fassung</translation>
    </message>
</context>
</TS>
