import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quorentix.Launcher

// Endless animations redraw the whole window on every frame. Pages keep their parts in the tree
// while hidden (a product's job progress stays there, hidden, while no job runs), so each such
// animation must stop when its item leaves the screen and come back when it returns.
Item {
    id: root
    width: 900
    height: 600

    Item {
        id: stage
        anchors.fill: parent
    }

    Component { id: progressComponent; ProductJobProgress { width: 380 } }
    Component { id: buttonComponent; PrimaryButton { text: "Update" } }
    Component { id: cardComponent; UpdateCard { width: 840 } }

    TestCase {
        name: "IdleAnimations"
        when: windowShown

        function init() {
            failOnWarning(/Binding loop/)
            failOnWarning(/TypeError/)
            failOnWarning(/ReferenceError/)
            themeManager.uiLanguage = "en"
            stage.visible = true
        }

        function cleanup() {
            stage.visible = true
        }

        // component: what is built; props: its state; then: the state it is brought to next (a
        // spinner is built at the first loading); holder: the child holding the animation (or ""),
        // animation: the animation's name; inProgress: whether what it shows goes on.
        function test_runs_only_on_screen_data() {
            return [
                { tag: "job step pulse while downloading", component: progressComponent,
                  props: { jobStatusKey: "updateStatusDownloading", progress: 0.4 }, holder: "step0",
                  animation: "pulse", inProgress: true },
                { tag: "job step pulse of the block kept for no job", component: progressComponent,
                  props: { jobStatusKey: "updateStatusIdle" }, holder: "step0", animation: "pulse",
                  inProgress: true },
                { tag: "job step pulse of a pending step", component: progressComponent,
                  props: { jobStatusKey: "updateStatusDownloading", progress: 0.4 }, holder: "step2",
                  animation: "pulse", inProgress: false },
                { tag: "button spinner while loading", component: buttonComponent, props: { loading: true },
                  holder: "", animation: "spinnerAnimation", inProgress: true },
                { tag: "button spinner at rest", component: buttonComponent, props: { loading: true },
                  then: { loading: false }, holder: "", animation: "spinnerAnimation", inProgress: false },
                { tag: "update halo while on offer", component: cardComponent,
                  props: { productId: "human", installPath: "/opt/q/human", installed: true,
                           updateAvailable: true, newVersion: "2.0" },
                  holder: "", animation: "haloAnimation", inProgress: true },
                { tag: "update halo while checking", component: cardComponent,
                  props: { productId: "human", installPath: "/opt/q/human", installed: true,
                           updateAvailable: true, newVersion: "2.0", checking: true },
                  holder: "", animation: "haloAnimation", inProgress: false },
            ]
        }

        function test_runs_only_on_screen(data) {
            const item = createTemporaryObject(data.component, stage, data.props)
            verify(item)
            for (const key in data.then || {})
                item[key] = data.then[key]
            const holder = data.holder === "" ? item : findChild(item, data.holder)
            verify(holder, data.holder)
            const animation = findChild(holder, data.animation)
            verify(animation, data.animation)
            compare(animation.running, data.inProgress, "shown")

            // The page around it is hidden, not the item itself.
            stage.visible = false
            compare(animation.running, false, "hidden")
            stage.visible = true
            compare(animation.running, data.inProgress, "shown again")
        }

        // Built while its page is hidden, as at start-up on another page: it never starts.
        function test_built_hidden_never_starts() {
            stage.visible = false
            const progress = createTemporaryObject(progressComponent, stage, { jobStatusKey: "updateStatusIdle" })
            const pulse = findChild(findChild(progress, "step0"), "pulse")
            verify(pulse)
            compare(pulse.running, false)
        }
    }
}
