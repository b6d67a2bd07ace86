import QtQuick

// The images of a control's states; a state without its own image shows the normal one, the
// disabled checked states the disabled one.
QtObject {
    property url normal
    property url hovered: normal
    property url pressed: normal
    property url checked: normal
    property url partiallyChecked: normal
    property url disabled: normal
    property url disabledChecked: disabled
    property url disabledPartiallyChecked: disabled
}
