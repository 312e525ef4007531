<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CTranslationsTest</name>
    <message>
        <source>Open</source>
        <translation>Open (en)</translation>
    </message>
</context>
</TS>
