import QtQml

QtObject {
    readonly property string base: "base strings"
}
