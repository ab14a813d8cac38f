.pragma library

// The rows the whole-window tests fill the services with: three product cards (one installed),
// three update rows (channels, a runtime update) and two news items, in German where they are
// texts of the server's, so every page has content to lay out, scroll and click; and the window
// sizes they are tried at, from the design size down to the window's declared minimum.

var sizes = [
    { tag: "L", w: 1440, h: 900 },
    { tag: "M", w: 1280, h: 800 },
    { tag: "C", w: 1000, h: 700 },
    { tag: "N", w: 776, h: 536 },
    { tag: "S", w: 720, h: 480 },
];

var cards = [
    { installId: "i1", path: "/opt/quorentix/human", folder: "human", shortcutName: "Quorentix Human KT",
      version: "1.4.0", product: "QUORENTIX HUMAN KT", productId: "human", installed: true,
      productName: "QUORENTIX HUMAN KT", descriptionKey: "productDesc_human", updateOnly: false,
      comingSoon: false },
    { installId: "", path: "", folder: "", version: "", product: "QUORENTIX DOG ZEV",
      productName: "QUORENTIX DOG ZEV", productId: "dog", installed: false, descriptionKey: "productDesc_dog",
      updateOnly: false, comingSoon: false },
    { installId: "", path: "", folder: "", version: "", product: "QUORENTIX HORSE ZEV",
      productName: "QUORENTIX HORSE ZEV", productId: "horse", installed: false,
      descriptionKey: "productDesc_horse", updateOnly: false, comingSoon: false },
];
var updateRows = [
    { productId: "human", installPath: "/opt/quorentix/human", displayName: "QUORENTIX HUMAN KT",
      installed: true, localVersion: "1.4.0.0", remoteVersion: "1.5.0.0", packageSizeText: "84 MB",
      releaseNotes: "Faster start.", updateAvailable: true, installedChannelId: "stable",
      // Two channels: the card shows its channel selector beside the version lines.
      channels: [{ id: "stable", name: "Stable", version: "1.5.0.0", runtimeId: "qt6" },
                 { id: "test", name: "Test", version: "1.5.0.1", runtimeId: "qt6" }] },
    { productId: "dog", displayName: "QUORENTIX DOG ZEV", installAvailable: true, remoteVersion: "0.9.0.0",
      packageSizeText: "12 MB" },
    // A second copy offered an update and a runtime update at once: the channel selector, both
    // actions, both badges and the runtime line all need room in its card.
    { productId: "human", installPath: "/opt/quorentix/human-old", displayName: "QUORENTIX HUMAN KT",
      installed: true, localVersion: "1.3.0.0", remoteVersion: "1.5.0.0", packageSizeText: "84 MB",
      releaseNotes: "New runtime.", updateAvailable: true, runtimeMigrationAvailable: true,
      localRuntimeId: "qt5", remoteRuntimeId: "qt6", installedChannelId: "stable",
      channels: [{ id: "stable", name: "Stable", version: "1.5.0.0", runtimeId: "qt6" },
                 { id: "test", name: "Test", version: "1.5.0.1", runtimeId: "qt6" }] },
];
var newsRows = [
    { productId: 1, newsId: 7, title: "Version 2.0 ist da", summary: "Schnellerer Start und neue Berichte",
      dateText: "12.03.2026", body: "<p>Die neue Version startet schneller und bringt neue Berichte.</p>",
      categoryKey: "categoryUpdate", authorName: "Anna Berger", authorPost: "Produktleitung" },
    { productId: 2, newsId: 8, title: "Messe in Hannover", summary: "Besuchen Sie uns am Stand 12",
      dateText: "02.03.2026", categoryKey: "categoryEvent" },
];
