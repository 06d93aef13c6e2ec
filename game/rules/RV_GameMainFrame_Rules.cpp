// The main frame's rule operations, over the view of the frame that the balls use.
#include "game/RV_GameMainFrame.h"
#include "game/physics/RV_BallHost.h"
#include "game/rules/RV_ComboRules.h"
#include "game/rules/RV_PuzzleRules.h"

CRV_GameMainFrame_Child::~CRV_GameMainFrame_Child() = default;

bool CRV_GameMainFrame_Child::CheckCombos() {
    if (!m_pBallHost)
        return false;
    // The rule is made on the first call that finds a host, then kept for later ones.
    if (!m_pComboRule)
        m_pComboRule = std::make_unique<CRV_ComboRule>(m_pBallHost.get());
    m_pComboRule->Check();
    // The result is false whether or not the check ran, so it tells the caller nothing about
    // combos.
    return false;
}

bool CRV_GameMainFrame_Child::CheckPuzzleAssembly() {
    if (!m_pBallHost)
        return false;
    // Whichever of the check and the layout writer runs first makes the rule both use. It keeps
    // the host as a raw pointer, so the host must outlive it.
    if (!m_pPuzzleRule)
        m_pPuzzleRule = std::make_unique<CRV_PuzzleRule>(m_pBallHost.get());
    return m_pPuzzleRule->CheckAssembly();
}

bool CRV_GameMainFrame_Child::WritePuzzleLayout() {
    if (!m_pBallHost)
        return false;
    if (!m_pPuzzleRule)
        m_pPuzzleRule = std::make_unique<CRV_PuzzleRule>(m_pBallHost.get());
    return m_pPuzzleRule->WriteLayout();
}
