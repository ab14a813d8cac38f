import QtQuick
import QtQuick.Controls
import QtTest
import Quorentix.Launcher

// The settings page writes service properties on each tap or toggle and shows what the services
// hold; the about page shows the launcher's facts in the current language and theme.
Item {
    id: root
    width: 1100
    height: 1000

    Component {
        id: settingsComponent
        SettingsPage { width: 1100; height: 1000 }
    }

    Component {
        id: aboutComponent
        AboutPage { width: 900; height: 700 }
    }

    TestCase {
        name: "SettingsAndAboutPages"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            updateService.setValue("updateChannel", "stable")
            updateService.setValue("autoUpdateLauncher", false)
            updateService.setValue("silentUpdateDownload", false)
            autoStartManager.setValue("enabled", false)
            for (const service of [updateService, autoStartManager, launcherController]) {
                service.clearCalls()
                service.clearResults()
            }
        }

        function cleanup() {
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
        }

        function makeSettings() {
            const page = createTemporaryObject(settingsComponent, root)
            verify(page)
            frames.waitForFrame(page)
            return page
        }

        function selectedTiles(page, prefix, ids) {
            return ids.filter(function(id) { return findChild(page, prefix + id).selected })
        }

        function test_theme_tiles_data() {
            return [{ tag: "system", id: "system" }, { tag: "dark", id: "dark" }, { tag: "light", id: "light" }]
        }

        function test_theme_tiles(data) {
            const page = makeSettings()
            mouseClick(findChild(page, "themeTile_" + data.id))
            compare(themeManager.themeMode, data.id)
            // Only the chosen tile, whatever theme "system" resolves to.
            compare(selectedTiles(page, "themeTile_", ["system", "dark", "light"]), [data.id])
            compare(findChild(page, "themeTile_" + data.id).border.width, 2)
        }

        function test_language_tile_retranslates_the_page_at_once() {
            const page = makeSettings()
            const heading = findChild(page, "startupHeading")
            compare(heading.text, "Startup")
            mouseClick(findChild(page, "languageTile_de"))
            compare(themeManager.uiLanguage, "de")
            compare(i18n.language, "de")
            compare(heading.text, i18n.t("startup", "de"))
            verify(heading.text !== "Startup")
            compare(selectedTiles(page, "languageTile_", ["ru", "en", "de", "fr", "es", "it", "nl", "cs"]), ["de"])
        }

        function test_channel_tiles_and_test_note() {
            const page = makeSettings()
            const note = findChild(page, "testChannelNote")
            verify(!note.visible)
            updateService.updateChannel = "beta" // from elsewhere; the service stores "test"
            compare(selectedTiles(page, "channelTile_", ["stable", "test"]), ["test"])
            verify(note.visible)
            mouseClick(findChild(page, "channelTile_stable"))
            compare(updateService.calls().filter(function(c) { return c.startsWith("setUpdateChannel") }),
                    ["setUpdateChannel(beta)", "setUpdateChannel(stable)"])
            compare(selectedTiles(page, "channelTile_", ["stable", "test"]), ["stable"])
            verify(!note.visible)
            mouseClick(findChild(page, "channelTile_test"))
            verify(note.visible)

            // Compared as #rrggbb: the darkened colour comes back through 8-bit channels.
            compare(String(note.color), String(themeManager.accentWarning))
            themeManager.themeMode = "light"
            compare(String(note.color), String(Qt.darker(themeManager.accentWarning, 1.15)))
            verify(String(note.color) !== String(themeManager.accentWarning))
        }

        // A screen reader reads every tile by the label it shows, in the language shown.
        function test_tiles_are_named_as_they_read_data() {
            return [{ tag: "English", language: "en" }, { tag: "German", language: "de" }]
        }

        function test_tiles_are_named_as_they_read(data) {
            themeManager.uiLanguage = data.language
            const page = makeSettings()
            const groups = [{ prefix: "themeTile_", field: "id", choices: page.themeChoices },
                            { prefix: "languageTile_", field: "code", choices: page.languageChoices },
                            { prefix: "channelTile_", field: "id", choices: page.channelChoices }]
            for (const group of groups) {
                for (const choice of group.choices) {
                    const tile = findChild(page, group.prefix + choice[group.field])
                    verify(tile !== null, group.prefix + choice[group.field])
                    const label = i18n.t(choice.key, data.language)
                    verify(label !== "" && label !== choice.key, choice.key)
                    compare(accessibility.name(tile), label, group.prefix + choice[group.field])
                    compare(accessibility.role(tile), "Button", group.prefix + choice[group.field])
                }
            }
        }

        function test_switches_write_follow_and_stay_in_step_data() {
            return [
                { tag: "automatic check", row: "autoUpdateLauncher", service: updateService,
                  property: "autoUpdateLauncher" },
                { tag: "background download", row: "silentUpdateDownload", service: updateService,
                  property: "silentUpdateDownload" },
                { tag: "start at login", row: "startWithWindows", service: autoStartManager, property: "enabled" },
            ]
        }

        function test_switches_write_follow_and_stay_in_step(data) {
            const page = makeSettings()
            const toggle = findChild(page, data.row + "Switch")
            verify(!toggle.checked)
            mouseClick(toggle)
            compare(data.service[data.property], true)
            verify(toggle.checked)

            data.service.setValue(data.property, false) // changed elsewhere
            verify(!toggle.checked)

            // A system that refuses the value: the switch shows what the service holds.
            if (data.service === autoStartManager) {
                autoStartManager.setResult("setEnabled", false)
                mouseClick(toggle)
                compare(autoStartManager.enabled, false)
                verify(!toggle.checked, "the switch stayed on after a refused write")
                data.service.setValue(data.property, true)
                verify(toggle.checked, "the switch follows the service again")
            }
        }

        function test_narrow_page_wraps_languages_only() {
            const page = makeSettings()
            page.width = 600
            frames.waitForFrame(page)
            tryVerify(function() { return findChild(page, "languageTile_fr").y > findChild(page, "languageTile_ru").y })
            compare(findChild(page, "themeTile_light").y, findChild(page, "themeTile_system").y)
            compare(findChild(page, "channelTile_test").y, findChild(page, "channelTile_stable").y)
        }

        function test_about_badges_follow_theme_and_language() {
            const page = createTemporaryObject(aboutComponent, root)
            frames.waitForFrame(page)
            const version = findChild(page, "versionBadge")
            const theme = findChild(page, "themeBadge")
            compare(version.label, "Version 1.0.1.95")
            compare(theme.label, "Dark")
            themeManager.themeMode = "light"
            compare(theme.label, "Light")
            themeManager.themeMode = "system" // the test's desktop reads as dark
            compare(theme.label, themeManager.effectiveTheme === "light" ? "Light" : "Dark")
            themeManager.uiLanguage = "ru"
            compare(version.label, i18n.t("versionLabel", "ru") + " 1.0.1.95")
        }

        function test_about_manual_button_passes_the_language_data() {
            return [{ tag: "de", language: "de" }, { tag: "ru", language: "ru" }, { tag: "en", language: "en" }]
        }

        function test_about_manual_button_passes_the_language(data) {
            const page = createTemporaryObject(aboutComponent, root)
            themeManager.uiLanguage = data.language
            mouseClick(findChild(page, "openManualButton"))
            compare(launcherController.calls().filter(function(c) { return c.startsWith("openUserManual") }),
                    ["openUserManual(" + data.language + ")"])
        }

        function test_about_lines_are_plain_follow_the_controller_and_wrap() {
            const page = createTemporaryObject(aboutComponent, root)
            const base = findChild(page, "basePathLine")
            const status = findChild(page, "statusLine")
            launcherController.setValue("basePath", "/opt/<b>x</b>/" + "very_long_folder_name_".repeat(8))
            launcherController.setValue("statusMessage", "Launched <img src='http://127.0.0.1:1/x.png'>")
            compare(base.textFormat, Text.PlainText)
            compare(status.textFormat, Text.PlainText)
            compare(status.text, "Status: Launched <img src='http://127.0.0.1:1/x.png'>")
            frames.waitForFrame(page)
            verify(base.lineCount > 1, "a long path wraps")
            verify(base.contentWidth <= base.width + 1, "nothing runs past the panel")
            launcherController.setValue("statusMessage", "Registry merged")
            compare(status.text, "Status: Registry merged")
        }

        // The controller's status is a key with values: shown in the user's language, the values
        // (names from folders and the catalogue) put in as they stand.
        function test_about_status_line_speaks_the_language_data() {
            return [
                { tag: "launched, en", language: "en", key: "statusLaunched", values: ["QUORENTIX <b>HUMAN</b> %2"],
                  text: "Status: Launched: QUORENTIX <b>HUMAN</b> %2" },
                { tag: "launched, de", language: "de", key: "statusLaunched", values: ["humans"],
                  text: "Status: Gestartet: humans" },
                { tag: "closed, ru", language: "ru", key: "statusClosed", values: ["humans"],
                  text: "Статус: Закрыто: humans" },
                { tag: "closed without a name, cs", language: "cs", key: "statusApplicationClosed", values: [],
                  text: "Stav: Aplikace zavřena" },
                { tag: "installations, fr", language: "fr", key: "statusInstalls", values: ["/opt/%1", "2"],
                  text: "État: Installations : 2" },
                { tag: "removed, nl", language: "nl", key: "statusMissingInstallsRemoved", values: ["1"],
                  text: "Toestand: Ontbrekende installaties verwijderd: 1" },
            ]
        }

        function test_about_status_line_speaks_the_language(data) {
            const page = createTemporaryObject(aboutComponent, root)
            themeManager.uiLanguage = data.language
            launcherController.setValue("statusArguments", data.values)
            launcherController.setValue("statusMessage", data.key)
            compare(findChild(page, "statusLine").text, data.text)
            launcherController.setValue("statusArguments", [])
        }

        // After a registry merge the controller names the base folder and the number of
        // installations; the folder already has its own line just above, so the status line
        // shows the number alone, in every language.
        function test_about_status_after_a_merge_does_not_repeat_the_base_path_data() {
            return ["ru", "en", "de", "fr", "es", "it", "nl", "cs"].map(function(code) {
                return { tag: code, language: code }
            })
        }

        function test_about_status_after_a_merge_does_not_repeat_the_base_path(data) {
            const page = createTemporaryObject(aboutComponent, root)
            themeManager.uiLanguage = data.language
            const folder = "/opt/quorentix-launcher"
            launcherController.setValue("basePath", folder)
            launcherController.setValue("statusArguments", [folder, "7"])
            launcherController.setValue("statusMessage", "statusInstalls")
            const base = findChild(page, "basePathLine").text
            const status = findChild(page, "statusLine").text
            compare(base, i18n.t("basePath", data.language) + ": " + folder)
            verify(status.indexOf(folder) < 0, "the status repeats the base path: " + status)
            verify(status.indexOf(i18n.t("basePath", data.language)) < 0, "the status repeats the label: " + status)
            verify(/\b7$/.test(status), "the status names the number of installations: " + status)
            launcherController.setValue("statusArguments", [])
        }
    }
}
