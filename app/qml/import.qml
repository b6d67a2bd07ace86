// Names the Qt modules the program needs at run time, so that deployment tools bring them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import QtQuick.Templates
import QtMultimedia
import QtWebEngine
import Qt.labs.folderlistmodel
import Qt.labs.platform

QtObject {
}
