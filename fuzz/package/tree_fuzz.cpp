// A keyed tree file: the whole index is read and every blob read back. No
// read may leave the file and no blob may be longer than it says.
#include "FuzzInput.h"
#include "package/TreeFile.h"

#include <cstdlib>

namespace
{

void Visit(const CTreeFile& tree, const CTreeItem& item)
{
    const CTreeValue& value = item.GetValue();
    value.GetInt();
    value.GetString();
    if (value.GetType() == TREE_BLOB) {
        CBlobRef ref = value.GetBlob();
        std::string bytes = tree.ReadBlob(ref);
        if (ref.unpackedLength <= 0 ? !bytes.empty()
                                    : bytes.size() > static_cast<size_t>(ref.unpackedLength)) {
            abort();
        }
    }
    for (size_t i = 0; i < item.GetChildCount(); ++i) {
        Visit(tree, item.GetChild(i));
    }
    item.get_item(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = WriteFuzzInput(data, size);
    if (path.empty()) {
        return 0;
    }
    CTreeFile tree;
    if (!tree.Open(path)) {
        return 0;
    }
    Visit(tree, tree.GetRoot());
    tree.get_value(1000);
    tree.Close();
    return 0;
}
