#include "table/Merge.h"

namespace vedla {

std::string CodeKey(std::string_view code) {
    return std::string(code);  // not built yet
}

MergePlan PlanMerge(const ArticleTable &, const PriceList &, bool addNew) {
    MergePlan plan;
    plan.addNew = addNew;
    plan.refusal = "merging is not built yet";
    return plan;
}

std::vector<int> ApplyMerge(const MergePlan &, ArticleTable &) {
    return {};
}

}  // namespace vedla
