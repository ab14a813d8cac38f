import QtQuick
import QtQuick.Layouts
import Quorentix.Launcher

// The title bar of the frameless main window: brand, a drag handle, the connectivity pill and the
// window controls. It acts directly on the window that holds it.
Rectangle {
    id: bar

    readonly property QtObject hostWindow: Window.window
    readonly property int barPadding: hostWindow && hostWindow.effectivePagePadding !== undefined
                                      ? hostWindow.effectivePagePadding : themeManager.pagePadding
    readonly property bool windowMaximized: hostWindow !== null && Window.visibility === Window.Maximized

    height: implicitHeight > 0 ? implicitHeight : themeManager.topBarHeight
    color: "transparent"

    function callWindow(name) {
        if (hostWindow && typeof hostWindow[name] === "function")
            hostWindow[name]()
    }

    // Moves the window with the pointer. The window manager does it when it can; without
    // _NET_WM_MOVERESIZE startSystemMove() refuses and the window follows the pointer by hand.
    component DragHandle: MouseArea {
        property bool manualMove: false
        property point pressGlobal
        property point windowStart

        acceptedButtons: Qt.LeftButton
        onPressed: function(mouse) {
            const win = bar.hostWindow
            if (!win)
                return
            manualMove = !win.startSystemMove()
            if (manualMove) {
                pressGlobal = mapToGlobal(mouse.x, mouse.y)
                windowStart = Qt.point(win.x, win.y)
            }
        }
        onPositionChanged: function(mouse) {
            if (!manualMove || !bar.hostWindow)
                return
            const now = mapToGlobal(mouse.x, mouse.y)
            bar.hostWindow.x = windowStart.x + now.x - pressGlobal.x
            bar.hostWindow.y = windowStart.y + now.y - pressGlobal.y
        }
        onReleased: manualMove = false
        onCanceled: manualMove = false
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.barPadding
        anchors.rightMargin: bar.barPadding
        spacing: 16

        Item {
            objectName: "brandCell"
            Layout.preferredWidth: logoBlock.width
            Layout.preferredHeight: logoBlock.height
            Layout.alignment: Qt.AlignVCenter

            Item {
                id: logoBlock
                readonly property int brandLogoSize: 55
                readonly property int brandTextGap: 14
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                height: brandLogoSize
                width: brandLogo.width + brandTextGap + brandText.implicitWidth

                BrandMark {
                    id: brandLogo
                    objectName: "brandLogo"
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    width: logoBlock.brandLogoSize
                    height: logoBlock.brandLogoSize
                    anchorBottom: true
                    markScale: 1.0
                }

                BrandHeaderText {
                    id: brandText
                    objectName: "brandText"
                    anchors.left: brandLogo.right
                    anchors.leftMargin: logoBlock.brandTextGap
                    anchors.top: brandLogo.top
                    anchors.bottom: brandLogo.bottom
                    width: implicitWidth
                    logoSize: logoBlock.brandLogoSize
                    topInset: brandLogo.contentTopInset
                    versionText: launcherController.version
                }
            }

            DragHandle {
                objectName: "brandDragHandle"
                anchors.fill: parent
            }
        }

        Item {
            objectName: "freeStretch"
            Layout.fillWidth: true
            Layout.fillHeight: true

            DragHandle {
                objectName: "stretchDragHandle"
                anchors.fill: parent
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            Rectangle {
                objectName: "networkPill"
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredHeight: 30
                Layout.preferredWidth: networkRow.implicitWidth + 20
                radius: 15
                color: themeManager.withAlpha(themeManager.bgPanelSoft, 0.85)
                border.width: 1
                border.color: themeManager.borderSoft

                Row {
                    id: networkRow
                    anchors.centerIn: parent
                    spacing: 8

                    Rectangle {
                        objectName: "networkDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: {
                            if (networkStatus.isChecking)
                                return themeManager.accentWarning
                            if (!networkStatus.isOnline)
                                return themeManager.textMuted
                            return networkStatus.databaseReachable ? themeManager.accentGreen : themeManager.accentWarning
                        }
                    }

                    Text {
                        objectName: "networkText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: i18n.t(networkStatus.statusKey, i18n.language)
                        color: themeManager.textMuted
                        font.pixelSize: 12
                        font.weight: Font.Normal
                    }
                }
            }

            WindowControlButton {
                objectName: "minimizeControl"
                Layout.alignment: Qt.AlignVCenter
                controlType: "minimize"
                tooltip: i18n.t("minimize", i18n.language)
                onActivated: {
                    if (bar.hostWindow)
                        bar.hostWindow.showMinimized()
                }
            }

            WindowControlButton {
                objectName: "maximizeControl"
                Layout.alignment: Qt.AlignVCenter
                controlType: bar.windowMaximized ? "restore" : "maximize"
                tooltip: bar.windowMaximized ? i18n.t("restoreWindow", i18n.language) : i18n.t("maximize", i18n.language)
                onActivated: {
                    if (!bar.hostWindow)
                        return
                    if (bar.windowMaximized) {
                        bar.hostWindow.showNormal()
                        return
                    }
                    // Stored before the size changes, so a later restore comes back here.
                    bar.callWindow("persistWindowedGeometry")
                    bar.hostWindow.showMaximized()
                }
            }

            WindowControlButton {
                objectName: "closeControl"
                Layout.alignment: Qt.AlignVCenter
                controlType: "close"
                danger: true
                tooltip: i18n.t("closeToTray", i18n.language)
                onActivated: {
                    if (!bar.hostWindow)
                        return
                    bar.callWindow("persistWindowState")
                    // The main window knows whether a tray is there to come back from.
                    if (typeof bar.hostWindow.hideToTray === "function")
                        bar.hostWindow.hideToTray()
                    else
                        bar.hostWindow.hide()
                }
            }
        }
    }
}
