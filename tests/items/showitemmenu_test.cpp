// The details views' right-click menu against a context menu of the tests'
// own: what it asks the item for, which command it runs, and that an empty
// menu shows nothing.
#include "items/showitemmenu.h"

#include <gtest/gtest.h>

#include <vector>

#include "classlib/comobject.h"
#include "items/itemmenu.h"
#include "tests/items/menukeys.h"

namespace {

// Stands in for an item's context menu: QueryContextMenu and InvokeCommand store what ShowItemMenu
// hands them, and the tests compare the stored values afterwards.
class CRecordingMenu : public CComObjectRoot, public IContextMenu {
public:
    BEGIN_COM_MAP(CRecordingMenu)
        COM_INTERFACE_ENTRY(IContextMenu)
    END_COM_MAP()

    // *** IContextMenu methods ***
    STDMETHOD(QueryContextMenu)(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override {
        m_index = index;
        m_firstId = firstId;
        m_lastId = lastId;
        m_flags = flags;
        // Identifiers start one above firstId. With firstId 0 the three entries get 1, 2 and 3, so
        // choosing the second one must come back as verb 2.
        for (UINT i = 0; i < m_entries; ++i) AppendMenuW(menu, MF_STRING, firstId + i + 1, L"entry");
        return S_OK;
    }
    STDMETHOD(InvokeCommand)(CMINVOKECOMMANDINFO* info) override {
        m_sizes.push_back(info->cbSize);
        // A command chosen by its offset travels as a number inside the lpVerb pointer, so it is
        // kept as an integer and not read as a string.
        m_verbs.push_back(reinterpret_cast<UINT_PTR>(info->lpVerb));
        return E_FAIL;  // not the menu's business
    }
    STDMETHOD(GetCommandString)(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }

    UINT m_entries = 3;
    // The starting values differ from what the tests expect, so a QueryContextMenu that was not
    // called cannot pass for a correct one.
    UINT m_index = 99, m_firstId = 99, m_lastId = 0, m_flags = 0;
    std::vector<DWORD> m_sizes;
    std::vector<UINT_PTR> m_verbs;
};

// A visible, active top-level window to own the menu, as the host's is.
class ShowItemMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 200, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_owner);
        SetForegroundWindow(m_owner);
        SetActiveWindow(m_owner);
        ASSERT_EQ(S_OK, CComObject<CRecordingMenu>::CreateInstance(&m_menu));
        // Keeps the object alive while the tests use the bare m_menu pointer, which must not be
        // used after TearDown.
        m_hold = m_menu;
    }
    void TearDown() override {
        m_hold.Release();
        DestroyWindow(m_owner);
    }

    HWND m_owner = nullptr;
    CComObject<CRecordingMenu>* m_menu = nullptr;
    CComPtr<IContextMenu> m_hold;
};

}  // namespace

TEST_F(ShowItemMenuTest, AsksForTheContentCommandsWithOffsetsAsIdsAndRunsTheChosenOne) {
    CMenuKeys keys(2);  // the second entry
    ShowItemMenu(m_menu);
    EXPECT_TRUE(keys.MenuWasOpen());
    EXPECT_EQ(0u, m_menu->m_index);
    EXPECT_EQ(0u, m_menu->m_firstId);
    EXPECT_EQ(0xFFFFFFFFu, m_menu->m_lastId);
    EXPECT_EQ(CMF_DETAILSVIEW, m_menu->m_flags);
    ASSERT_EQ(1u, m_menu->m_verbs.size());
    EXPECT_EQ(2u, m_menu->m_verbs[0]);
    // The plain CMINVOKECOMMANDINFO has nine fields of four bytes each in a 32-bit build: 9 * 4 =
    // 36.
    EXPECT_EQ(36u, m_menu->m_sizes[0]);
}

TEST_F(ShowItemMenuTest, NothingChosenRunsNothing) {
    CMenuKeys keys(0);  // Escape
    ShowItemMenu(m_menu);
    EXPECT_TRUE(keys.MenuWasOpen());
    EXPECT_TRUE(m_menu->m_verbs.empty());
}

TEST_F(ShowItemMenuTest, AnEmptyMenuIsNotShown) {
    m_menu->m_entries = 0;
    CMenuKeys keys(1);
    ShowItemMenu(m_menu);
    EXPECT_FALSE(keys.MenuWasOpen());
    // The flags start at 0, so this shows that the menu was asked for its entries before it was
    // left unshown.
    EXPECT_EQ(CMF_DETAILSVIEW, m_menu->m_flags);
    EXPECT_TRUE(m_menu->m_verbs.empty());
}
