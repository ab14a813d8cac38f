#pragma once
// What the product application is told about an update of its product: which installation's row
// speaks for the product and the notice object written for it. Pure functions of the rows.
#include "launcher/catalog/product_update_row.h"

#include <QJsonObject>
#include <QList>

// 4 ready, 3 installing, 2 active or waiting in the install order, 1 update offered, 0 nothing to say.
int noticeRank(const ProductUpdateRow& row);

// Per product, in the order of first appearance: the installed row with the highest rank (the
// earlier row wins a tie). Rows without a product id or not installed take no part.
QList<ProductUpdateRow> noticeRowsByProduct(const QList<ProductUpdateRow>& rows);

// The notice object of a row whose rank is above 0.
QJsonObject productUpdateNotice(const ProductUpdateRow& row);
