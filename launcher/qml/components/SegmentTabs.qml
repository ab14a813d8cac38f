import QtQuick

// Two tabs that switch between the products' and the launcher's half of the updates page.
Row {
    id: tabs

    property int currentIndex: 0
    readonly property var labels: [i18n.t("updatesTabSoftware", i18n.language),
                                   i18n.t("updatesTabLauncher", i18n.language)]

    signal tabChanged(int index)

    spacing: 8

    Repeater {
        model: tabs.labels

        SecondaryButton {
            required property int index
            required property string modelData
            objectName: "tab" + index
            text: modelData
            active: tabs.currentIndex === index
            // Screen readers and the end-to-end driver see a tab, selected while it is current.
            Accessible.role: Accessible.PageTab
            Accessible.selectable: true
            Accessible.selected: active
            onClicked: {
                // The owner usually binds currentIndex and answers tabChanged; assigning first
                // would replace its binding, so the tab only sets itself when nobody did.
                tabs.tabChanged(index)
                if (tabs.currentIndex !== index)
                    tabs.currentIndex = index
            }
        }
    }
}
