// The twister: an upright bar of square section, "width" from its axis to
// its edges, turned along its length by the sum of the "twists" (frequency
// along the page, phase, amplitude in radians). The faces take their light
// from the palette on unit 1 ("palette_scale" of it for the faces' shading,
// the rest for their highlights), carry the text strip on unit 0 running
// along the bar and moved by "scroll_offset", drawn in "scroller_tint" over
// a shadow of "text_color", and everything is laid under "tint" (its alpha
// says how much). A page of "scale" (its aspect) by 2, filled completely.
// The palette is an sRGB texture: its colours come out in linear light.

const int max_twists = 3;

uniform vec3 twists[max_twists];
uniform int n_twists;
uniform float width;
uniform vec2 scale;
uniform vec4 tint;
uniform sampler2D scroller;
uniform sampler1D palette;
uniform vec2 scroller_scale;
uniform vec4 text_color;
uniform vec4 scroller_tint;
uniform float scroll_offset;
uniform float palette_scale;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 page_position = vertex.xy*scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;

vec3 palette_color(float level)
{
	return texture(palette, clamp(level, 0.0, 1.0)).rgb;
}

// The strip's letters have the resolution of their texture, which a close
// look at the page magnifies several times. Their coverage is taken for a
// distance to the outline (its half-way line), so that an edge stays a
// pixel wide however far the strip is magnified; where a pixel spans a
// whole edge or more the coverage comes through as it is.
float sharpened(float coverage)
{
	float change = clamp(fwidth(coverage), 1e-4, 1.0);
	return clamp((coverage-0.5)/change+0.5, 0.0, 1.0);
}

void main()
{
	vec2 p = page_position;
	float angle = 0.0;
	for(int i=0; i<n_twists; ++i)
		angle += twists[i].z*sin(twists[i].x*p.y+twists[i].y);

	// Where the section's four edges stand across the page, turning with
	// the angle; face k runs from edge k to edge k+1 and faces the viewer
	// when that is left to right. The faces in view tile the bar, so at
	// most one holds the pixel.
	vec4 edges = width*vec4(sin(angle), cos(angle), -sin(angle), -cos(angle));
	vec4 next_edges = edges.yzwx;
	vec4 face = step(edges, vec4(p.x))*(vec4(1.0)-step(next_edges, vec4(p.x)))*step(edges, next_edges);
	float x0 = dot(face, edges);
	float x1 = dot(face, next_edges);
	float k = dot(face, vec4(0.0, 1.0, 2.0, 3.0));
	float extent = max(abs(edges.x), abs(edges.y));

	// The bar's outline smoothed over a pixel; around it a dim glow of the
	// palette's dark end.
	float pixel = max(fwidth(p.x), 1e-5);
	float inside = clamp((extent-abs(p.x))/pixel+0.5, 0.0, 1.0);
	float light = (x1-x0)/(width*1.4142136);
	float across = (p.x-x0)/max(x1-x0, 1e-6);
	float bar_level = palette_scale*light+(1.0-palette_scale)*pow(light, 12.0);
	float glow_level = 0.25*(1.0-smoothstep(0.0, 0.8, abs(p.x)));
	vec3 color = palette_color(mix(glow_level, bar_level, inside));

	// The strip runs down the bar, each face a quarter further on.
	vec2 strip = vec2((-p.y+k*0.25)*scroller_scale.x+scroll_offset, across*scroller_scale.y);
	float letters = sharpened(texture(scroller, strip).r)*inside*scroller_tint.a;
	float shadow = sharpened(texture(scroller, strip+vec2(0.004, -0.06)).r)*inside*scroller_tint.a;
	color = mix(color, text_color.rgb, text_color.a*shadow);
	color = mix(color, scroller_tint.rgb*(0.35+0.65*light), letters);
	frag_color = vec4(mix(color, tint.rgb, tint.a), 1.0);
}
