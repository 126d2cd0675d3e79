/*
 * Stores the message as UTF-8, the encoding Text() reads back.
 */
#include "engine/EngineFatal.h"

CEngineFatal::CEngineFatal(const QString &strText) : std::runtime_error(strText.toStdString())
{
}
