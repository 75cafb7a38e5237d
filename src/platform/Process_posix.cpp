#include "platform/Process.h"

TProcess::~TProcess() = default;
