#!/usr/bin/env python3
"""Writes the demo news rows (SQL for start_news_db.sh) to standard output or to the file given:
    make_demo_seed.py [OUT [VERSION]]
VERSION is that of the release the demo update server brings as an update (default 1.5.0.2): the
update news names it.

A handful of news in several languages (the launcher falls back to English where a language is
missing), two authors with photos and pictures that really decode: small PNGs drawn here, so the
demo needs no image files of anyone else's.
"""

import struct
import sys
import zlib


def png(width, height, top, bottom, stripe=None):
    """A vertical gradient from `top` to `bottom` (RGB), optionally with a diagonal stripe."""
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        base = bytes(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        row = bytearray(b"\0")  # filter: none
        for x in range(width):
            if stripe and abs((x + y) % 64 - 32) < 6:
                row += bytes(stripe)
            else:
                row += base
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def sql_text(value):
    if value is None:
        return "NULL"
    return "'" + value.replace("\\", "\\\\").replace("'", "''") + "'"


def sql_blob(data):
    return "X'" + data.hex().upper() + "'" if data else "NULL"


LANGS = ["en", "de", "ru", "it", "fr", "zh", "es", "nl", "ar", "cs"]

AUTHORS = [
    (1, "Anna Petrova", "Community manager", png(96, 96, (70, 110, 200), (30, 40, 90))),
    (2, "Lukas Weber", "Lead developer", png(96, 96, (60, 170, 120), (20, 70, 50))),
]

# (product_id, id, author, category, hours ago, likes, dislikes, titles, bodies, picture); "{second}"
# in a title stands for VERSION.
NEWS = [
    (1, 1, 1, "update", 2, 12, 1,
     {"en": "Human {second} is out", "de": "Human {second} ist da", "ru": "Вышел Human {second}",
      "fr": "Human {second} est disponible", "es": "Ya está aquí Human {second}", "it": "È uscito Human {second}",
      "nl": "Human {second} is uit", "cs": "Vyšel Human {second}"},
     {"en": "<p>Faster start, new textures and a smaller download.</p>",
      "de": "<p>Schnellerer Start, neue Texturen und ein kleinerer Download.</p>",
      "ru": "<p>Быстрый запуск, новые текстуры и меньший объём загрузки.</p>",
      "fr": "<p>Démarrage plus rapide, nouvelles textures et un téléchargement plus léger.</p>",
      "es": "<p>Arranque más rápido, texturas nuevas y una descarga más pequeña.</p>",
      "it": "<p>Avvio più rapido, nuove texture e un download più leggero.</p>",
      "nl": "<p>Sneller opstarten, nieuwe texturen en een kleinere download.</p>",
      "cs": "<p>Rychlejší start, nové textury a menší stahování.</p>"},
     png(640, 360, (40, 90, 200), (10, 20, 60), (90, 150, 255))),
    (2, 1, 2, "new", 5, 4, 0,
     {"en": "Dog is coming soon", "de": "Dog kommt bald", "ru": "Dog скоро в лаунчере",
      "fr": "Dog arrive bientôt", "es": "Dog llega pronto"},
     {"en": "<p>Dog already has its card on the applications page; it can be installed there soon.</p>",
      "de": "<p>Dog hat schon seine Karte auf der Seite Anwendungen; bald lässt es sich dort installieren.</p>",
      "ru": "<p>У Dog уже есть карточка на странице приложений; скоро его можно будет там установить.</p>",
      "fr": "<p>Dog a déjà sa carte sur la page des applications ; il pourra bientôt y être installé.</p>",
      "es": "<p>Dog ya tiene su tarjeta en la página de aplicaciones; pronto podrá instalarse allí.</p>"},
     png(640, 360, (40, 160, 110), (10, 50, 30), (120, 230, 170))),
    (3, 1, 1, "event", 26, 7, 2,
     {"en": "Horse weekend event", "de": "Horse-Wochenendaktion", "ru": "Выходные с Horse",
      "it": "Evento del fine settimana di Horse", "nl": "Horse-weekendevenement", "cs": "Víkendová akce Horse"},
     {"en": "<p>Ride along this weekend: every rider gets a badge.</p>",
      "de": "<p>Reiten Sie dieses Wochenende mit: Jeder bekommt ein Abzeichen.</p>",
      "ru": "<p>Присоединяйтесь в эти выходные: каждый участник получит значок.</p>",
      "it": "<p>Partecipa questo fine settimana: ogni cavaliere riceve un distintivo.</p>",
      "nl": "<p>Rijd dit weekend mee: iedere ruiter krijgt een badge.</p>",
      "cs": "<p>Přidejte se tento víkend: každý jezdec dostane odznak.</p>"},
     png(640, 360, (150, 80, 200), (40, 20, 70), (210, 160, 255))),
    (1, 2, 2, "important", 50, 3, 3,
     {"en": "Scheduled maintenance", "de": "Geplante Wartung", "ru": "Плановые работы",
      "zh": "计划维护", "ar": "صيانة مجدولة"},
     {"en": "<p>The update server is read-only on Sunday from 02:00 to 04:00 UTC.</p>",
      "de": "<p>Der Update-Server ist am Sonntag von 02:00 bis 04:00 UTC nur lesbar.</p>",
      "ru": "<p>В воскресенье с 02:00 до 04:00 UTC сервер обновлений доступен только для чтения.</p>",
      "zh": "<p>更新服务器将于周日 02:00 至 04:00 UTC 只读。</p>",
      "ar": "<p>خادم التحديثات للقراءة فقط يوم الأحد من 02:00 إلى 04:00 UTC.</p>"},
     None),
    (1, 3, None, "update", 80, 0, 0,
     {"en": "Launcher test channel", "de": "Testkanal des Launchers", "ru": "Тестовый канал лаунчера"},
     {"en": "<p>Switch to the test channel in the settings to try the next launcher first.</p>",
      "de": "<p>Wechseln Sie in den Einstellungen zum Testkanal, um den nächsten Launcher zuerst zu testen.</p>",
      "ru": "<p>Переключитесь на тестовый канал в настройках, чтобы первым попробовать новый лаунчер.</p>"},
     png(640, 360, (200, 120, 40), (70, 30, 10))),
]


def main():
    second = sys.argv[2] if len(sys.argv) > 2 else "1.5.0.2"
    out = []
    out.append("-- Demo news rows; generated by make_demo_seed.py.")
    out.append("INSERT INTO launcher_news_author (id, fio, post, photo) VALUES")
    out.append(",\n".join("  (%d, %s, %s, %s)" % (i, sql_text(n), sql_text(p), sql_blob(photo))
                          for i, n, p, photo in AUTHORS) + ";")
    columns = ["product_id", "id", "author_id", "category"] + ["title_" + l for l in LANGS] + \
              ["body_" + l for l in LANGS] + ["image", "published_at", "date_close", "likes_count", "dislikes_count"]
    rows = []
    for pid, nid, author, category, hours, likes, dislikes, titles, bodies, picture in NEWS:
        values = [str(pid), str(nid), "NULL" if author is None else str(author), sql_text(category)]
        titles = {l: t.replace("{second}", second) for l, t in titles.items()}
        values += [sql_text(titles.get(l)) for l in LANGS] + [sql_text(bodies.get(l)) for l in LANGS]
        values += [sql_blob(picture), "NOW() - INTERVAL %d HOUR" % hours, "NULL", str(likes), str(dislikes)]
        rows.append("  (" + ", ".join(values) + ")")
    out.append("INSERT INTO launcher_news (%s) VALUES" % ", ".join(columns))
    out.append(",\n".join(rows) + ";")
    text = "\n".join(out) + "\n"
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
