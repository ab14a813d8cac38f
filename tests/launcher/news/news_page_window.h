#pragma once
// The real News page in a window of its own, over the real news service and the seeded news
// database: the base of the tests that draw the page.
#include "launcher/installs/launcher_controller.h"
#include "launcher/news/news_service.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/theme_manager.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

class NewsPageWindowTest : public ::testing::Test {
protected:
    // Reseeds the database, empties the picture cache and shows the page, 1100 x 720, in the dark
    // theme and English, the launcher on another page.
    void SetUp() override;

    ThemeManager theme;
    I18nHelper i18n;
    LauncherController controller;
    std::unique_ptr<NewsService> service;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* page = nullptr;
};
