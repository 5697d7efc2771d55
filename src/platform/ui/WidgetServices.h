#pragma once

// Installs the windowed services (message boxes, beep, busy pointer) into services().
void installWidgetServices();
