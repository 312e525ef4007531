<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CTranslationsTest</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Share this Space</source>
        <comment>SPACEFOLDER</comment>
        <translation>Diesen Space teilen</translation>
    </message>
    <message>
        <source>Welcome to Korvalink 3</source>
        <translation>Willkommen bei Korvalink 3</translation>
    </message>
</context>
</TS>
