import QtQuick
import Lumivane.Controls
import Lumivane.Style

// A named on/off row of an action popup: the switch shows the module's value and asks for the
// other one; the check then follows the module again.
Item {
    id: root

    property string title
    property bool checked: false
    property alias switchName: toggle.objectName

    signal toggled(bool on)

    implicitHeight: 24

    Text {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - toggle.width - 8
        elide: Text.ElideRight
        text: root.title
        font.pixelSize: 13
        color: LvStyle.plainTextColor
    }

    LvSwitch {
        id: toggle

        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        themeColor: LvStyle.settingThemeColor
        checked: root.checked
        onToggled: {
            root.toggled(toggle.checked)
            toggle.checked = Qt.binding(() => root.checked)
        }
    }
}
