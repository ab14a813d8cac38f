#pragma once
// The "installDiscovery" record in settings.json: when the standard places and the whole drive
// were last searched. Kept as a record only; no scan reads it. Safe from any thread: the write
// goes through the locked settings update, so other owners' keys are never lost.
void markStandardLocationsScanDone();
void markGlobalScanDone();
