import QtQuick

// The four colours of one series' theme.
QtObject {
    required property color seriesPrimary
    required property color seriesHover
    required property color seriesSecondary
    required property color seriesTertiary
}
