<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>CTranslationsTest</name>
    <message>
        <source>Open</source>
        <translation>xx</translation>
    </message>
</context>
</TS>
