#include "launcher/news/network_status_monitor.h"

NetworkStatusMonitor::NetworkStatusMonitor(QObject* parent)
    : QObject(parent)
{
}

NetworkStatusMonitor::~NetworkStatusMonitor() = default;
