import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: cardComponent
        AppCard {
            width: 520
            productId: "dog"
            productName: "QUORENTIX DOG ZEV"
            description: "Veterinary diagnostics for dogs"
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "AppCard"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.themeMode = "dark"
            themeManager.uiLanguage = "en"
            launcherController.clearResults()
            productCatalogService.clearResults()
            launcherController.setValue("runningProductIds", [])
            productCatalogService.setValue("activeDownloadProductIds", [])
        }

        function test_badges_data() {
            return [
                { tag: "none", running: [], jobs: [], badges: [false, false] },
                { tag: "running only", running: ["dog"], jobs: [], badges: [true, false] },
                { tag: "job only", running: [], jobs: ["dog"], badges: [false, true], job: "Paused" },
                { tag: "both, running first", running: ["dog"], jobs: ["human", "dog"], badges: [true, true],
                  job: "Paused" },
                { tag: "another product", running: ["human"], jobs: ["horse"], badges: [false, false] },
            ]
        }

        function test_badges(data) {
            productCatalogService.setResult("jobStatusKeyForProduct", "updateStatusPaused")
            const card = createTemporaryObject(cardComponent, root)
            launcherController.setValue("runningProductIds", data.running)
            productCatalogService.setValue("activeDownloadProductIds", data.jobs)
            const running = findChild(card, "runningBadge")
            const job = findChild(card, "jobBadge")
            compare(running.visible, data.badges[0])
            compare(job.visible, data.badges[1])
            if (data.job)
                compare(job.label, data.job)
            if (data.badges[0] && data.badges[1])
                tryVerify(() => running.x < job.x)
        }

        function test_click_reports_without_selecting_data() {
            return [
                { tag: "plain", props: {} },
                { tag: "disabled and selected", props: { disabled: true, selected: true }, opacity: 0.55 },
            ]
        }

        function test_click_reports_without_selecting(data) {
            const card = createTemporaryObject(cardComponent, root, data.props)
            const spy = createTemporaryObject(spyComponent, root, { target: card, signalName: "activated" })
            mouseClick(card)
            compare(spy.count, 1)
            compare(card.selected, !!data.props.selected)
            compare(card.opacity, data.opacity || 1.0)
            compare(findChild(card, "selectCaption").text, card.selected ? "Selected" : "Select")
            compare(findChild(card, "tileTitle").textFormat, Text.PlainText)
        }
    }
}
