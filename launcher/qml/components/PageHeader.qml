import QtQuick

// A page title.
Text {
    property string title: ""
    property int size: 22
    property int weight: Font.DemiBold

    text: title
    color: themeManager.textMain
    font.pixelSize: size
    font.weight: weight
}
