// The hologram: the content, seen through the camera over the whole view,
// shown only inside the ellipse of "radius" around the projected centre of
// the area, as light of the colour "tint": its brightness, a glow smeared
// sideways out of the mask, and scan lines. "alpha" fades it all; the
// content fills the lower left "scale" of its target.
import hologram_common;

#pragma KVT stage(vertex)
void main()
{
	out vec2 view_position = vertex.xy;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
void main()
{
	float reach = length((view_position-center.xy)/max(abs(radius), vec2(1e-6)));
	if(alpha<=0.0 || reach>=1.0)
		discard;
	vec2 view_coord = view_position*0.5+0.5;
	float level = dot(texture(image, view_coord*scale).rgb, vec3(0.2126, 0.7152, 0.0722));
	// The mask covers the content's part of its target with the whole of
	// its own.
	float glow = 0.0;
	for(int i=0; i<n_samples; ++i)
		glow += texture(mask, view_coord+sample_offsets[i]).r;
	glow /= float(max(n_samples, 1));
	// Scan lines four pixels apart (pixel centres sit at halves, so a
	// shorter period would land on the same phase every row); a faint haze
	// fills the whole area so that its shape shows (levels chosen by eye).
	float scan = 0.75+0.25*cos(gl_FragCoord.y*1.5707963);
	float light = clamp(4.0*level+1.2*glow+0.06, 0.0, 1.0)*scan;
	float edge = 1.0-smoothstep(0.8, 1.0, reach);
	// The brightest parts burn towards white.
	vec3 color = mix(tint.rgb, vec3(1.0), clamp(2.0*level-0.5, 0.0, 0.6));
	frag_color = vec4(color, clamp(light*tint.a*alpha*edge, 0.0, 1.0));
}
