import QtQuick

// The category pill of a news, coloured by the news' product (a row's product number or a
// product id), not by its category.
SoftStatusBadge {
    property string categoryKey: "categoryInfo"
    property var productId: "human"

    label: i18n.t(categoryKey, i18n.language)
    accentColor: themeManager.productAccent(productId)
}
