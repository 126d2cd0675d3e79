/*
 * Walks the model's tree depth first and writes one indented line per entry, parents before their
 * children.
 */
#include "TreeDump.h"

#include "model/TunModel.h"

namespace {

void Dump(const _TUNDATA *pEntry, int nLevel, std::string &strOut)
{
    for (const _TUNDATA *pChild : CTunModel::Children(pEntry)) {
        strOut +=
            std::string(size_t(nLevel) * 2, ' ') + CTunModel::GetText(pChild).toStdString() + '\n';
        Dump(pChild, nLevel + 1, strOut);
    }
}

} // namespace

std::string TreeDump(const CTunModel &model)
{
    std::string strOut;
    // The root itself gets no line; a model without one gives an empty string.
    if (model.m_pRoot)
        Dump(model.m_pRoot, 0, strOut);
    return strOut;
}
