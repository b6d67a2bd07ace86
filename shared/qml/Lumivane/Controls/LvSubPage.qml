import QtQuick

// A page opened over a page.
Item {
    property color backgroundColor: "#ccffffff"
}
