#pragma once

class QQmlApplicationEngine;
class QQuickWindow;

// The launcher's few calls into its QML main window.

// The first root object of the engine that is a window, or null.
QQuickWindow* mainWindow(QQmlApplicationEngine& engine);

// Shows the main window (full screen stays full screen, anything else becomes a normal window:
// hidden, minimised and maximised alike), raises it and asks for activation.
void showMainWindow(QQmlApplicationEngine& engine);

// An explicit quit (tray "Exit", a close request from the updater): the main window's
// requestExplicitQuit decides; without a root object or that function the application quits.
void requestExplicitQuit(QQmlApplicationEngine& engine);
