#include "communication/Mediums/Medium.h"

Medium::~Medium() = default;
