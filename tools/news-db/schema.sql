-- The news database as the launcher reads and writes it. InnoDB throughout: the reaction store
-- relies on transactions and row locks. Counters are signed so that GREATEST(0, col - 1) works.
CREATE TABLE launcher_news_author (
  id INT NOT NULL PRIMARY KEY,
  fio VARCHAR(255) NULL,
  post VARCHAR(255) NULL,
  photo MEDIUMBLOB NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE launcher_news (
  product_id INT NOT NULL,
  id INT NOT NULL,
  author_id INT NULL,
  category VARCHAR(32) NULL,
  title_en TEXT NULL, title_de TEXT NULL, title_ru TEXT NULL, title_it TEXT NULL, title_fr TEXT NULL,
  title_zh TEXT NULL, title_es TEXT NULL, title_nl TEXT NULL, title_ar TEXT NULL, title_cs TEXT NULL,
  body_en MEDIUMTEXT NULL, body_de MEDIUMTEXT NULL, body_ru MEDIUMTEXT NULL, body_it MEDIUMTEXT NULL,
  body_fr MEDIUMTEXT NULL, body_zh MEDIUMTEXT NULL, body_es MEDIUMTEXT NULL, body_nl MEDIUMTEXT NULL,
  body_ar MEDIUMTEXT NULL, body_cs MEDIUMTEXT NULL,
  image MEDIUMBLOB NULL,
  published_at DATETIME NULL,
  date_close DATETIME NULL,
  likes_count INT NOT NULL DEFAULT 0,
  dislikes_count INT NOT NULL DEFAULT 0,
  PRIMARY KEY (product_id, id),
  KEY idx_published (published_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE launcher_news_reaction (
  product_id INT NOT NULL,
  news_id INT NOT NULL,
  reaction VARCHAR(32) NOT NULL,
  UNIQUE KEY uq_reaction (product_id, news_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE launcher_news_users (
  product_id INT NOT NULL,
  news_id INT NOT NULL,
  PRIMARY KEY (product_id, news_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
