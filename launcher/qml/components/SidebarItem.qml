import QtQuick
import QtQuick.Layouts

// One sidebar entry: icon, title, optional count badge; highlighted while selected or hovered.
Item {
    id: entry

    property string title: ""
    property string iconKey: ""
    property bool selected: false
    property int badgeCount: 0
    property color surfaceColor: themeManager.bgPanel
    readonly property bool highlighted: selected || hoverHandler.hovered
    readonly property color accentStart: themeManager.withAlpha(themeManager.accentBlue, 0.26)
    readonly property color accentMid: themeManager.withAlpha(themeManager.accentBlue, 0.04)
    readonly property color stripeColor: themeManager.withAlpha(themeManager.accentBlue, 0.38)

    signal clicked()

    implicitHeight: 56

    // Screen readers and the end-to-end driver see the entry as a button named by its title.
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: entry.clicked()

    HoverHandler {
        id: hoverHandler
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        onTapped: entry.clicked()
    }

    // A double click is one click.
    ClickRunGuard {
        anchors.fill: parent
        z: 1
    }

    Rectangle {
        objectName: "highlight"
        anchors.fill: parent
        visible: entry.highlighted
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: entry.accentStart }
            GradientStop { position: 0.42; color: entry.accentMid }
            GradientStop { position: 1.0; color: entry.surfaceColor }
        }
    }

    Rectangle {
        objectName: "stripe"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 2
        visible: entry.selected
        color: entry.stripeColor
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 12
        spacing: 14

        // No implicit size: the icon cell takes no room and the icon's centre sits on the margin.
        NavIcon {
            objectName: "navIcon"
            // A layout takes an item's own width for a missing implicit one: the cell is asked
            // for no room outright.
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
            Layout.alignment: Qt.AlignVCenter
            iconKey: entry.iconKey
            active: entry.highlighted
        }

        Text {
            objectName: "entryTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: entry.title
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
            color: entry.highlighted ? themeManager.textMain : themeManager.textSecondary
        }

        Rectangle {
            objectName: "badge"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 18
            Layout.preferredWidth: Math.max(18, badgeLabel.implicitWidth + 8)
            visible: entry.badgeCount > 0
            radius: 9
            color: themeManager.accentBlue

            Text {
                id: badgeLabel
                objectName: "badgeLabel"
                anchors.centerIn: parent
                text: entry.badgeCount > 9 ? "9+" : String(entry.badgeCount)
                color: themeManager.textOnAccent
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
}
