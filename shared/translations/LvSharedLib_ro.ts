<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ro">
<context>
    <name>ActionString</name>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="13"/>
        <source>Visual Optimizer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="14"/>
        <source>L.X.+ Gen2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="16"/>
        <source>Color mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="19"/>
        <source>Low Blue Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="21"/>
        <source>Low Blue Light Plus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="24"/>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="26"/>
        <source>L.X. Gen2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="28"/>
        <source>EcoPrivacy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="30"/>
        <source>Night Hours Protection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="32"/>
        <source>Orvelune</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/ActionString.qml" line="34"/>
        <source>Open Application</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvAppBannersWidget</name>
    <message>
        <location filename="../qml/Lumivane/Widgets/LvAppBannersWidget.qml" line="41"/>
        <source>App Banner</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvDayOfWeekRow</name>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="66"/>
        <source>Sun</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="66"/>
        <source>Mon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="66"/>
        <source>Tue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="66"/>
        <source>Wed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="67"/>
        <source>Thu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="67"/>
        <source>Fri</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvDayOfWeekRow.qml" line="67"/>
        <source>Sat</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvPopupAction</name>
    <message>
        <location filename="../qml/Lumivane/Controls/LvPopupAction.qml" line="114"/>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvPopupAction.qml" line="125"/>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvSelectionWindow</name>
    <message>
        <location filename="../qml/Lumivane/Controls/LvSelectionWindow.qml" line="10"/>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvSelectionWindow.qml" line="50"/>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvSwitch</name>
    <message>
        <location filename="../qml/Lumivane/Controls/LvSwitch.qml" line="23"/>
        <source>ON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvSwitch.qml" line="23"/>
        <source>OFF</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LvWarningWindow</name>
    <message>
        <location filename="../qml/Lumivane/Controls/LvWarningWindow.qml" line="8"/>
        <source>%1 is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvWarningWindow.qml" line="9"/>
        <source>%1 is not supported in this Mode. Please check your system settings to enable this function.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Controls/LvWarningWindow.qml" line="46"/>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OsdTranslator</name>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="17"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="63"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="83"/>
        <source>sRGB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="18"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="87"/>
        <source>Rec.709</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="19"/>
        <source>Display P3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="20"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="86"/>
        <source>DCI-P3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="21"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="113"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="196"/>
        <source>Standard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="22"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="84"/>
        <source>Adobe RGB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="23"/>
        <source>Folia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="24"/>
        <source>DICOM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="25"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="119"/>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="26"/>
        <source>Animation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="27"/>
        <source>CAD/CAM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="28"/>
        <source>Darkroom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="29"/>
        <source>ePaper</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="30"/>
        <source>HDR</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="31"/>
        <source>ECO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="32"/>
        <source>Low Blue Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="33"/>
        <source>Multimedia</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="34"/>
        <source>Web Surfing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="35"/>
        <source>Office</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="36"/>
        <source>Reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="37"/>
        <source>B+W Level 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="38"/>
        <source>B+W Level 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="39"/>
        <source>B+W Level 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="40"/>
        <source>Coding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="41"/>
        <source>Coding - Light Theme</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="42"/>
        <source>Coding - Dark Theme</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="43"/>
        <source>Coding - Paper Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="44"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="116"/>
        <source>Cinema</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="45"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="117"/>
        <source>Game</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="46"/>
        <source>User 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="47"/>
        <source>User 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="48"/>
        <source>Cinema Lumex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="49"/>
        <source>Game Lumex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="50"/>
        <source>Calibration 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="51"/>
        <source>Calibration 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="52"/>
        <source>Calibration 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="53"/>
        <source>HDR-HDR10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="54"/>
        <source>HDR-HLG</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="76"/>
        <source>User Define</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="85"/>
        <source>Native</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="88"/>
        <source>Rec.2020</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="95"/>
        <source>D-Sub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="96"/>
        <source>DVI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="97"/>
        <source>DisplayPort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="98"/>
        <source>Mini DisplayPort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="99"/>
        <source>HDMI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="100"/>
        <source>HDMI-1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="101"/>
        <source>HDMI-2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="102"/>
        <source>HDMI-3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="103"/>
        <source>USB-C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="104"/>
        <source>USB-C 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="105"/>
        <source>USB-C 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="106"/>
        <source>Thunderbolt 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="107"/>
        <source>Thunderbolt 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="114"/>
        <source>Dialogue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="115"/>
        <source>Music</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="118"/>
        <source>Studio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="154"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="188"/>
        <source>Full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="155"/>
        <source>Aspect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="156"/>
        <source>1:1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="162"/>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="170"/>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="163"/>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="164"/>
        <source>Premium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="171"/>
        <source>10 min.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="172"/>
        <source>20 min.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="173"/>
        <source>30 min.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="179"/>
        <source>USB 2.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="180"/>
        <source>USB 3.2 Gen1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="181"/>
        <source>USB 3.2 Gen2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="187"/>
        <source>Auto Detect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="188"/>
        <source>%1 (0-255)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="189"/>
        <source>%1 (16-235)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="189"/>
        <source>Limited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="195"/>
        <source>Short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="202"/>
        <source>Shortcut 1, 2, 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="203"/>
        <source>Looping Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="204"/>
        <source>Dial</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="205"/>
        <source>IR Channel Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="211"/>
        <source>Color Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="212"/>
        <source>Input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="213"/>
        <source>RezoZava</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="214"/>
        <source>KVM Switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="215"/>
        <source>Audio Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="216"/>
        <source>Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="217"/>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="218"/>
        <source>Main Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="219"/>
        <source>Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="220"/>
        <source>Contrast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qml/Lumivane/Tools/OsdTranslator.qml" line="221"/>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
