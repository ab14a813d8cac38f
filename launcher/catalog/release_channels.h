#pragma once
// A product's release channels as the update server lists them (channels.json), the addresses
// of the channel list and of a channel's latest release, and the channel a product's installed
// state names. Free functions without state: they read what the caller hands them.
#include "launcher/catalog/product_update_row.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>

struct ProductChannelList {
    QList<ProductChannel> channels; // entries with a non-empty id, in document order
    QString defaultChannelId;       // empty when the document names none
};

// Reads a channels.json document. Values of another JSON type read as missing; entries without
// an id are dropped.
ProductChannelList readProductChannels(const QJsonObject& document);

// A channel id that may be handed to the updater and become part of a server path: 1 to 64 ASCII
// letters, digits, '-', '_' and '.', beginning with a letter or digit (never an option, never a
// hidden name) and without "..". An LTS channel's id may carry its version ("lts-1.2").
bool isUsableChannelId(const QString& channelId);

// "<scheme>://<authority>/v3/products/<id>/channels.json" from the catalogue address; the
// fallback base (scheme and authority, no trailing '/') when the catalogue address has no scheme
// or host. Empty for an empty id.
QString productChannelsUrlFor(const QString& catalogUrl, const QString& fallbackBase, const QString& productId);

// ".../channels/<channel>/latest.json" beside a channel list address ending in
// "/channels.json"; empty otherwise.
QString derivedLatestUrl(const QString& channelsUrl, const QString& channel);

// A release sequence: a JSON number (fraction dropped) or a string of digits; 0 otherwise.
uint64_t releaseSequenceValue(const QJsonValue& value);

// What a product's installed state (installed.json) says about its channel.
struct InstalledChannel {
    QString installedChannelId; // "installedChannelId", else "channel", trimmed
    QString requestedChannelId; // "requestedChannelId", trimmed
    uint64_t releaseSequence = 0;
};
InstalledChannel readInstalledChannelState(const QJsonObject& state);
