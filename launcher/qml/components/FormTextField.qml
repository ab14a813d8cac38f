import QtQuick
import QtQuick.Controls.Basic

// The themed one-line text field of the dialogs, with an error look.
TextField {
    id: field

    property bool invalid: false

    implicitHeight: themeManager.controlHeight
    padding: themeManager.controlPadding
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: themeManager.controlFontSize
    color: themeManager.textMain
    placeholderTextColor: themeManager.textMuted

    background: Rectangle {
        objectName: "fieldBackground"
        radius: themeManager.buttonRadius
        color: themeManager.bgPanelSoft
        border.width: field.invalid ? 2 : 1
        border.color: field.invalid ? themeManager.accentDanger
                                    : (field.activeFocus ? themeManager.borderActive : themeManager.borderSoft)
        opacity: field.enabled ? 1.0 : 0.6
    }
}
