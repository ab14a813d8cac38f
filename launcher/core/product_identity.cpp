/*
 * Resolves product texts against a fixed table of three entries whose order defines the product
 * numbers. One route is strict and takes a number or a singular or plural name; the other,
 * detectProductKey, also accepts title variants and substrings. The lookups of variants, avatars
 * and images need the exact key, so other forms must be resolved first. The current product folder
 * is the only mutable state here and has no lock.
 */
#include "launcher/core/product_identity.h"

#include <algorithm>
#include <array>

namespace {

// key and plural must stay lower case, since normalizeProductKey compares them with lower-cased
// text.
struct ProductInfo {
    const char* key;
    const char* plural;
    const char* capitalized;
    QStringList variants;
    QStringList avatars;
    QStringList images;
};

const std::array<ProductInfo, 3>& products()
{
    // Positions matter: index 0 is product 1, and setCurrentProduct falls back to it. The number
    // functions also use a literal 3, and productFolderNames repeats the plurals, so a new entry
    // must be added there too.
    static const std::array<ProductInfo, 3> table = {{
        {"human", "humans", "Human",
         {"human", "HUMAN", "Human", "QUORENTIX HUMAN KT", "QUORENTIX_HUMAN_KT", "QUORENTIX-HUMAN-KT"},
         {"avatar_human", "human", "Human"},
         {"human-zev.png", "himan-zev-transparent.png"}},
        {"dog", "dogs", "Dog",
         {"dog", "DOG", "Dog", "QUORENTIX DOG ZEV", "QUORENTIX Dog zev", "QUORENTIX_DOG_ZEV",
          "QUORENTIX-DOG-ZEV", "QUORENTIX Dog Zev", "QUORENTIX DOG Zev"},
         {"avatar_dog", "dog", "Dog"},
         {"dog-zev.png", "dog-zev-transparent.png"}},
        {"horse", "horses", "Horse",
         {"horse", "HORSE", "Horse", "QUORENTIX HORSE ZEV", "QUORENTIX_HORSE_ZEV",
          "QUORENTIX-HORSE-ZEV", "QUORENTIX KT HORSE Zev", "QUORENTIX KT HORSE ZEV"},
         {"avatar_horse", "horse", "Horse"},
         {"horse-zev.png", "horse-zev-transparent.png"}},
    }};
    return table;
}

// The entry of an exact (case-sensitive) product key.
const ProductInfo* exactProduct(const QString& key)
{
    for (const ProductInfo& p : products()) {
        if (key == QLatin1String(p.key))
            return &p;
    }
    return nullptr;
}

QString g_currentProductFolder;

} // namespace

QString normalizeProductKey(const QString& text)
{
    const QString t = text.trimmed().toLower();
    for (const ProductInfo& p : products()) {
        if (t == QLatin1String(p.key) || t == QLatin1String(p.plural))
            return QString::fromLatin1(p.key);
    }
    return t;
}

int productNumber(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    // Any text that parses as an integer is settled here: "2" gives 2, while "7" gives 0.
    if (ok)
        return (n >= 1 && n <= 3) ? n : 0;
    const QString key = normalizeProductKey(t);
    for (int i = 0; i < 3; ++i) {
        if (key == QLatin1String(products()[i].key))
            return i + 1;
    }
    return 0;
}

QString productKeyForNumber(int number)
{
    if (number < 1 || number > 3)
        return {};
    return QString::fromLatin1(products()[number - 1].key);
}

QString canonicalProductKey(const QString& text)
{
    // "2" and "Dogs" both give "dog"; "7" has number 0 and comes back as "7".
    const int n = productNumber(text);
    if (n >= 1)
        return productKeyForNumber(n);
    return normalizeProductKey(text);
}

QString detectProductKey(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    for (const ProductInfo& p : products()) {
        for (const QString& v : p.variants) {
            if (t.compare(v, Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(p.key);
        }
    }
    // Each rule needs two words, so "My Human KT build" gives "human", but "human build" matches
    // none and returns lower-cased. Order decides when several rules fit: human is tested before
    // dog, and dog before horse.
    const QString u = t.toUpper();
    if (u.contains(QLatin1String("HUMAN")) && u.contains(QLatin1String("KT")))
        return QStringLiteral("human");
    if (u.contains(QLatin1String("DOG")) && u.contains(QLatin1String("ZEV")))
        return QStringLiteral("dog");
    if (u.contains(QLatin1String("HORSE"))
        && (u.contains(QLatin1String("ZEV")) || u.contains(QLatin1String("KT"))))
        return QStringLiteral("horse");
    // Plurals are caught here: "dogs" is no listed variant, yet it still becomes "dog".
    return normalizeProductKey(text);
}

QString productIdFromPath(const QString& text)
{
    return detectProductKey(text);
}

QString productIdForInstall(const QString& installDir)
{
    if (installDir.isEmpty())
        return {};
    // A missing separator gives -1, so a bare name is kept whole from position 0.
    // "/opt/QUORENTIX_DOG_ZEV" is cut to its last part and gives "dog"; a trailing separator
    // leaves an empty name and an empty result.
    const qsizetype cut = std::max(installDir.lastIndexOf(QLatin1Char('/')),
                                   installDir.lastIndexOf(QLatin1Char('\\')));
    return productIdFromPath(installDir.mid(cut + 1));
}

QStringList productNameVariants(const QString& productKey)
{
    const ProductInfo* p = exactProduct(productKey);
    return p ? p->variants : QStringList();
}

QStringList productFolderNameVariants(const QString& productKey)
{
    return productNameVariants(productKey);
}

bool isComingSoonProduct(const QString& productId)
{
    return productId == QLatin1String("dog") || productId == QLatin1String("horse");
}

QStringList productAvatarNames(const QString& productKey)
{
    const ProductInfo* p = exactProduct(productKey);
    return p ? p->avatars : QStringList();
}

QStringList productImageFiles(const QString& productKey)
{
    const ProductInfo* p = exactProduct(productKey);
    return p ? p->images : QStringList();
}

QStringList productImageFilesTransparentFirst(const QString& productKey)
{
    QStringList files = productImageFiles(productKey);
    // Relies on the table listing the transparent image last.
    std::reverse(files.begin(), files.end());
    return files;
}

QString capitalizedProductName(const QString& text)
{
    const int n = productNumber(text);
    if (n >= 1)
        return QString::fromLatin1(products()[n - 1].capitalized);
    return text;
}

QStringList productFolderNames()
{
    return {QStringLiteral("humans"), QStringLiteral("dogs"), QStringLiteral("horses")};
}

void setCurrentProduct(const QString& text)
{
    const int n = productNumber(text);
    // An unrecognised text selects "humans" rather than keeping the previous choice.
    g_currentProductFolder = QString::fromLatin1(products()[n >= 1 ? n - 1 : 0].plural);
}

QString currentProductFolder()
{
    return g_currentProductFolder.isEmpty() ? QStringLiteral("humans") : g_currentProductFolder;
}

QString currentProductFolderTitle()
{
    QString folder = currentProductFolder();
    if (!folder.isEmpty())
        folder[0] = folder[0].toUpper();
    return folder;
}

bool isValidProductId(const QString& productId)
{
    if (productId.isEmpty() || productId.size() > 64)
        return false;
    // The ranges are spelled out because QChar::isLetterOrNumber would also accept letters and
    // digits outside ASCII.
    for (const QChar c : productId) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}
