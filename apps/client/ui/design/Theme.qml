pragma Singleton
import QtQuick

// The app's look: both palettes, the colour scheme, type, shapes and control styles. `dark`
// chooses the theme; `colors` follows it with a 400 ms blend.
QtObject {
    id: theme

    property bool dark: true
    // How long a change of `dark` blends the palettes.
    property int changeDuration: 400

    // Outside the palette: the brand blue and the text on it.
    readonly property color brand: "#2AAEFF"
    readonly property color textOnBrand: "#050913"

    readonly property AppColors darkColors: AppColors {
        background: "#FF060A14"
        surfaceLow: "#FF090F1D"
        card: "#FF0D1526"
        surfaceHigh: "#FF121C31"
        text: "#FFE7ECF5"
        textMuted: "#FFA6B2C6"
        textFaint: "#FF8190A8"
        hairline: "#14FFFFFF"
        border: "#29FFFFFF"
        accent: "#FF6DCBFF"
        accentSoft: "#242AAEFF"
        danger: "#FFFDA29B"
        warning: "#FFFDB022"
        warningSoft: "#24FDB022"
        glow: "#732AAEFF"
        backdrop: ["#FF121A2F", "#FF0A1020", "#FF050913"]
    }

    readonly property AppColors lightColors: AppColors {
        background: "#FFFFFFFF"
        surfaceLow: "#FFF5F7FA"
        card: "#FFFFFFFF"
        surfaceHigh: "#FFF1F4F9"
        text: "#FF0B1324"
        textMuted: "#FF4A5568"
        textFaint: "#FF667085"
        hairline: "#FFE4E9F0"
        border: "#FFCDD5E0"
        accent: "#FF0058C0"
        accentSoft: "#1A0088FE"
        danger: "#FFB42318"
        warning: "#FFB54708"
        warningSoft: "#1FF79009"
        glow: "#592AAEFF"
        backdrop: ["#FFEFF5FC", "#FFF7FAFD", "#FFFFFFFF"]
    }

    // 0 is the light theme, 1 the dark one; in between while the theme changes.
    property real darkness: dark ? 1 : 0
    readonly property NumberAnimation darknessAnimation: NumberAnimation {
        target: theme
        property: "darkness"
        duration: theme.changeDuration
        easing.type: Easing.InOutQuad
    }
    onDarkChanged: {
        const to = dark ? 1 : 0
        darknessAnimation.stop()
        if (Motion.reduceMotion || changeDuration <= 0) {
            darkness = to
        } else {
            darknessAnimation.from = darkness
            darknessAnimation.to = to
            darknessAnimation.start()
        }
    }

    // The current palette: the light and the dark one blended at `darkness`.
    readonly property AppColors colors: AppColors {
        background: theme.mix(lightColors.background, darkColors.background, theme.darkness)
        surfaceLow: theme.mix(lightColors.surfaceLow, darkColors.surfaceLow, theme.darkness)
        card: theme.mix(lightColors.card, darkColors.card, theme.darkness)
        surfaceHigh: theme.mix(lightColors.surfaceHigh, darkColors.surfaceHigh, theme.darkness)
        text: theme.mix(lightColors.text, darkColors.text, theme.darkness)
        textMuted: theme.mix(lightColors.textMuted, darkColors.textMuted, theme.darkness)
        textFaint: theme.mix(lightColors.textFaint, darkColors.textFaint, theme.darkness)
        hairline: theme.mix(lightColors.hairline, darkColors.hairline, theme.darkness)
        border: theme.mix(lightColors.border, darkColors.border, theme.darkness)
        accent: theme.mix(lightColors.accent, darkColors.accent, theme.darkness)
        accentSoft: theme.mix(lightColors.accentSoft, darkColors.accentSoft, theme.darkness)
        danger: theme.mix(lightColors.danger, darkColors.danger, theme.darkness)
        warning: theme.mix(lightColors.warning, darkColors.warning, theme.darkness)
        warningSoft: theme.mix(lightColors.warningSoft, darkColors.warningSoft, theme.darkness)
        glow: theme.mix(lightColors.glow, darkColors.glow, theme.darkness)
        backdrop: [theme.mix(lightColors.backdrop[0], darkColors.backdrop[0], theme.darkness),
                   theme.mix(lightColors.backdrop[1], darkColors.backdrop[1], theme.darkness),
                   theme.mix(lightColors.backdrop[2], darkColors.backdrop[2], theme.darkness)]
    }

    // Linear blend of two colours, channel by channel (alpha included).
    function mix(a, b, t) {
        if (t <= 0) return a
        if (t >= 1) return b
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t,
                       a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    // The colour scheme that standard controls read.
    readonly property QtObject scheme: QtObject {
        readonly property color primary: theme.brand
        readonly property color textOnPrimary: theme.textOnBrand
        readonly property color secondary: theme.colors.accent
        readonly property color textOnSecondary: theme.colors.background
        readonly property color error: theme.colors.danger
        readonly property color textOnError: theme.colors.background
        readonly property color surface: theme.colors.background
        readonly property color surfaceContainerLowest: theme.colors.background
        readonly property color surfaceContainerLow: theme.colors.surfaceLow
        readonly property color surfaceContainer: theme.colors.card
        readonly property color surfaceContainerHigh: theme.colors.surfaceHigh
        readonly property color surfaceContainerHighest: theme.colors.surfaceHigh
        readonly property color textOnSurface: theme.colors.text
        readonly property color textOnSurfaceVariant: theme.colors.textMuted
        readonly property color outline: theme.colors.border
        readonly property color outlineVariant: theme.colors.hairline
    }

    // Type. Sizes are logical pixels; lineHeight is a multiple of the font size (0: the font's).
    // Both cover Latin, Cyrillic and Armenian.
    readonly property string fontFamily: Qt.platform.os === "windows" ? "Segoe UI" : "Noto Sans"
    readonly property QtObject type: QtObject {
        readonly property var displayLarge: ({ size: 57, weight: 400, letterSpacing: -0.25, lineHeight: 0, color: theme.colors.text })
        readonly property var displayMedium: ({ size: 45, weight: 400, letterSpacing: 0, lineHeight: 0, color: theme.colors.text })
        readonly property var displaySmall: ({ size: 36, weight: 400, letterSpacing: 0, lineHeight: 0, color: theme.colors.text })
        readonly property var headlineLarge: ({ size: 32, weight: 400, letterSpacing: 0, lineHeight: 0, color: theme.colors.text })
        readonly property var headlineMedium: ({ size: 28, weight: 600, letterSpacing: -0.8, lineHeight: 1.1, color: theme.colors.text })
        readonly property var headlineSmall: ({ size: 24, weight: 400, letterSpacing: 0, lineHeight: 0, color: theme.colors.text })
        readonly property var titleLarge: ({ size: 22, weight: 600, letterSpacing: -0.3, lineHeight: 0, color: theme.colors.text })
        readonly property var titleMedium: ({ size: 16, weight: 600, letterSpacing: 0.15, lineHeight: 0, color: theme.colors.text })
        readonly property var titleSmall: ({ size: 14, weight: 500, letterSpacing: 0.1, lineHeight: 0, color: theme.colors.text })
        readonly property var bodyLarge: ({ size: 16, weight: 400, letterSpacing: 0.5, lineHeight: 1.55, color: theme.colors.textMuted })
        readonly property var bodyMedium: ({ size: 14, weight: 400, letterSpacing: 0.25, lineHeight: 1.5, color: theme.colors.text })
        readonly property var bodySmall: ({ size: 12, weight: 400, letterSpacing: 0.4, lineHeight: 0, color: theme.colors.text })
        readonly property var labelLarge: ({ size: 15, weight: 600, letterSpacing: 0.1, lineHeight: 0, color: theme.colors.text })
        readonly property var labelMedium: ({ size: 12, weight: 500, letterSpacing: 0.5, lineHeight: 0, color: theme.colors.text })
        readonly property var labelSmall: ({ size: 11, weight: 500, letterSpacing: 0.5, lineHeight: 0, color: theme.colors.text })
    }

    // Corner radii. Stadium shapes use half their height.
    readonly property QtObject shape: QtObject {
        readonly property real card: 28
        readonly property real sheet: 28
        readonly property real dialog: 28
        readonly property real input: 16
        readonly property real listRow: 16
        readonly property real snackBar: 16
    }

    // Control styles.
    readonly property QtObject filledButton: QtObject {
        readonly property color fill: theme.brand
        readonly property color text: theme.textOnBrand
        readonly property color disabledFill: Qt.rgba(theme.brand.r, theme.brand.g, theme.brand.b, 0.5)
        readonly property color disabledText: Qt.rgba(theme.textOnBrand.r, theme.textOnBrand.g, theme.textOnBrand.b, 0.7)
        readonly property real minWidth: 64
        readonly property real minHeight: 52
        readonly property real horizontalPadding: 24
    }
    readonly property QtObject outlinedButton: QtObject {
        readonly property color text: theme.colors.text
        readonly property color outline: theme.colors.border
        readonly property real minWidth: 64
        readonly property real minHeight: 48
        readonly property real horizontalPadding: 20
    }
    readonly property QtObject textButton: QtObject {
        readonly property color text: theme.colors.accent
        readonly property real textSize: 14
        readonly property real minHeight: 40
        readonly property real horizontalPadding: 12
    }
    readonly property QtObject switchStyle: QtObject {
        readonly property color thumbOn: "#FFFFFFFF"
        readonly property color thumbOff: theme.colors.textFaint
        readonly property color trackOn: theme.mix("#FF0088FE", "#FF2AAEFF", theme.darkness)
        readonly property color trackOff: theme.colors.surfaceHigh
        readonly property color trackOutlineOff: theme.colors.border
    }
    readonly property QtObject segmentedButton: QtObject {
        readonly property color selectedFill: theme.colors.accentSoft
        readonly property color selectedText: theme.colors.accent
        readonly property color text: theme.colors.textMuted
        readonly property color outline: theme.colors.border
        readonly property real textSize: 13
    }
    readonly property QtObject input: QtObject {
        readonly property color fill: theme.colors.card
        readonly property color outline: theme.colors.border
        readonly property color focusedOutline: theme.mix("#FF006FE6", "#FF2AAEFF", theme.darkness)
        readonly property real focusedOutlineWidth: 2
        readonly property real radius: 16
        readonly property real padding: 16
        readonly property color label: theme.colors.textMuted
    }
    readonly property QtObject appBar: QtObject {
        readonly property color fill: theme.colors.background
        readonly property color foreground: theme.colors.text
    }
    readonly property QtObject cardStyle: QtObject {
        readonly property color fill: theme.colors.card
        readonly property color outline: theme.colors.hairline
        readonly property real radius: 28
    }
    readonly property QtObject sheetStyle: QtObject {
        readonly property color fill: theme.colors.card
        readonly property real radius: 28
        readonly property color handle: theme.colors.border
    }
    readonly property QtObject dialogStyle: QtObject {
        readonly property color fill: theme.colors.card
        readonly property real radius: 28
    }
    readonly property QtObject divider: QtObject {
        readonly property color color: theme.colors.hairline
        readonly property real thickness: 1
        readonly property real space: 1
    }
    readonly property QtObject listRow: QtObject {
        readonly property real radius: 16
        readonly property color icon: theme.colors.textMuted
    }
    readonly property color progress: colors.accent
    readonly property QtObject snackBar: QtObject {
        readonly property color fill: theme.colors.text
        readonly property color text: theme.colors.background
        readonly property real radius: 16
    }
    readonly property color pageBackground: colors.background

    // Keyboard focus ring.
    readonly property color focusRing: theme.mix("#FF006FE6", "#FF6DCBFF", theme.darkness)
    readonly property real focusRingWidth: 2
}
