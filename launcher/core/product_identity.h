#pragma once
// The product vocabulary: the three product keys and every other form in which a product turns up
// (number, plural folder name, capitalised name, marketing titles, folder and shortcut names).
#include <QString>
#include <QStringList>

// "human", "dog", "horse" in any case, singular or plural, give the key; anything else the
// trimmed, lower-cased text.
QString normalizeProductKey(const QString& text);
// 1, 2, 3 for a product number or name; 0 otherwise. A number never falls through to the names.
int productNumber(const QString& text);
// "human", "dog", "horse" for 1, 2, 3; empty otherwise.
QString productKeyForNumber(int number);
// The key when the text names a product by number or name; otherwise the trimmed, lower-cased text.
QString canonicalProductKey(const QString& text);
// The product named by a name, folder name or path text (exact variants first, then substring
// rules); empty for a blank text; otherwise normalizeProductKey of the text, which callers test.
QString detectProductKey(const QString& text);
QString productIdFromPath(const QString& text);
// The product of an installation folder, judged by the folder's own name.
QString productIdForInstall(const QString& installDir);
// Name variants of an exact product key (empty list for anything else).
QStringList productNameVariants(const QString& productKey);
QStringList productFolderNameVariants(const QString& productKey);
// True exactly for "dog" and "horse".
bool isComingSoonProduct(const QString& productId);
QStringList productAvatarNames(const QString& productKey);
QStringList productImageFiles(const QString& productKey);
QStringList productImageFilesTransparentFirst(const QString& productKey);
// "Human", "Dog", "Horse" for a product text; otherwise the text unchanged.
QString capitalizedProductName(const QString& text);
// "humans", "dogs", "horses".
QStringList productFolderNames();
// The current product folder (GUI thread only); "humans" unless set otherwise.
void setCurrentProduct(const QString& text);
QString currentProductFolder();
QString currentProductFolderTitle();

// Whether a product id may become part of a file or folder name: one of the three keys, or 1 to 64
// characters of ASCII letters, digits, '-' and '_'. Anything else ("..", "a/b", blanks) is refused
// before a path is built from it.
bool isValidProductId(const QString& productId);
