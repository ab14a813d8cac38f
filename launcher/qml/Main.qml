import QtQuick
import QtQuick.Controls

// The launcher's main window. Closing it hides it to the tray; the launcher quits through
// requestExplicitQuit (the tray's exit) or when the updater has asked it to quit.
ApplicationWindow {
    id: window

    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 600
    visible: true
    title: "Quorentix Launcher"

    function operationActive() {
        const launcherDownload = updateService ? updateService.downloadActive : false
        const productJobs = productCatalogService ? productCatalogService.activeDownloadProductIds.length > 0 : false
        return launcherDownload || productJobs
    }

    function requestExplicitQuit() {
        if (launcherController.shouldQuitForUpdate() || !operationActive()) {
            Qt.quit()
            return
        }
        window.show()
        window.raise()
        window.requestActivate()
    }

    onClosing: function (close) {
        if (launcherController.shouldQuitForUpdate()) {
            close.accepted = true
            Qt.quit()
            return
        }
        close.accepted = false
        window.hide()
    }
}
