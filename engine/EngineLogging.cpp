/*
 * Defines the two logging categories, each enabled from warnings upward.
 */
#include "engine/EngineLogging.h"

Q_LOGGING_CATEGORY(lcEngine, "velmora.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAdapter, "velmora.adapter", QtWarningMsg)
